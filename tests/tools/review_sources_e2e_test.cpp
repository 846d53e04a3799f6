// The review sources end to end: the built driver signs in against the fake
// platform, pulls shop 101's 450 review sources twice in pages of 200, seals
// them and reads them back through local_review_sources. A list that changes
// between the two reads, or any other failed refresh, keeps the older copy
// byte for byte; the platform's 403 closes the cache. The check and the
// import go through api_execute behind the local preflight, which refuses an
// import of a source synced less than five minutes ago before anything is
// sent.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_fixture.h"
#include "core/json.h"
#include "storage/account_paths.h"
#include "storage/sqlite.h"

namespace qv::test {
namespace {

constexpr std::string_view kScope = R"({"expectedAccountId":"42","shopId":"101"})";

std::string manifest_entry(std::string_view name) {
  return R"({"name":")" + std::string(name) + R"(","response_key":")" + std::string(name) +
         R"(","scope":"backoffice:shop:read","permission_region":"shop","dependencies":[],)"
         R"("supports_deleted":false,"description":""})";
}

class ReviewSourcesEndToEnd : public CatalogDriverTest {
 protected:
  void SetUp() override {
    CatalogDriverTest::SetUp();
    if (IsSkipped()) return;
    // The shop singleton names account 42's user as its owner, so a synced
    // shop confirms the viewer as owner.
    ASSERT_EQ(control("/__test/sync/data",
                      R"({"shop":"101","resources":[)" + manifest_entry("resources") + "," + manifest_entry("shop") +
                          R"(],"records":{"shop":[{"id":101,"name":"North","user_id":42,"title":"North","updated_at":"2026-01-01T00:00:00Z"}]}})")
                  .status,
              200);
    sources_control(R"({"reset":true})");
  }

  json::Value run(std::string_view name, std::string_view request = kScope) {
    return command(next_id_++, name, request, std::chrono::seconds(120));
  }

  void sources_control(std::string_view body) {
    ASSERT_EQ(control("/__test/review-sources", R"({"shop":"101",)" + std::string(body.substr(1))).status, 200)
        << body;
  }

  json::Value fake_state() {
    auto parsed = json::parse(control("/__test/review-sources?shop=101").body);
    EXPECT_TRUE(parsed);
    return parsed ? std::move(*parsed) : json::Value();
  }

  std::filesystem::path account_database_path() const {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data_home_.path())) {
      if (entry.path().filename() == storage::kAccountDatabaseFileName) return entry.path();
    }
    ADD_FAILURE() << "no account database";
    return {};
  }

  // The shop's cache row without its generation (a failed refresh moves it
  // on): last success, denied, refreshed at, key version and the envelope.
  std::string stored() {
    auto db = storage::Database::open(account_database_path(), storage::OpenMode::ReadOnly);
    EXPECT_TRUE(db);
    if (!db) return "<no database>";
    auto stmt = db->prepare(
        "SELECT last_success_generation || '|' || denied || '|' || ifnull(refreshed_at, '-') || '|' ||"
        " ifnull(payload_key_version, '-') || '|' || CASE WHEN payload_envelope IS NULL THEN '-' ELSE hex(payload_envelope) END"
        " FROM review_sources_cache WHERE account_id = '42' AND shop_id = '101'");
    EXPECT_TRUE(stmt);
    if (!stmt) return "<bad query>";
    auto step = stmt->step();
    if (!step || *step != storage::StepResult::Row) return "never";
    return std::string(stmt->row().text(0));
  }

  json::Value execute_op(std::string_view operation, std::string_view source, std::string_view revision) {
    return execute(next_id_++, R"({"operation":")" + std::string(operation) +
                                   R"(","expectedAccountId":"42","params":{"shop_id":"101","source_id":")" +
                                   std::string(source) + R"(","cache_revision":")" + std::string(revision) +
                                   R"("}})");
  }

  static std::vector<std::string> ids_of(const json::Value* items) {
    std::vector<std::string> out;
    if (items == nullptr || !items->is_array()) return {"<no items>"};
    for (const json::Value& item : items->as_array()) out.push_back(text_at(item, {"id"}));
    return out;
  }

  int next_id_ = 3;
};

TEST_F(ReviewSourcesEndToEnd, AllSourcesArePulledTwiceSealedAndReadBack) {
  sign_in_and_bootstrap();
  const json::Value never = run("local_review_sources");
  ASSERT_NE(never.find("ok"), nullptr) << json::write_canonical(never);
  EXPECT_EQ(text_at(never, {"ok", "revision"}), "null");
  EXPECT_EQ(text_at(never, {"ok", "complete"}), "false");
  // The shop is not synced yet: ownership is not confirmed.
  EXPECT_EQ(text_at(never, {"ok", "canImport"}), "null");
  EXPECT_EQ(text_at(never, {"ok", "canConnect"}), "null");

  ASSERT_EQ(sync_shop(next_id_++), "succeeded");
  const json::Value refreshed = run("refresh_review_sources_cache");
  ASSERT_NE(refreshed.find("ok"), nullptr) << json::write_canonical(refreshed) << driver_->stderr_text();
  EXPECT_EQ(text_at(refreshed, {"ok", "accountId"}), "42");
  EXPECT_EQ(text_at(refreshed, {"ok", "shopId"}), "101");
  EXPECT_EQ(text_at(refreshed, {"ok", "viewerUserId"}), "42");
  EXPECT_EQ(text_at(refreshed, {"ok", "revision"}), "1");
  EXPECT_EQ(text_at(refreshed, {"ok", "complete"}), "true");
  EXPECT_EQ(text_at(refreshed, {"ok", "unopened"}), "0");
  EXPECT_EQ(text_at(refreshed, {"ok", "invalid"}), "0");
  EXPECT_EQ(text_at(refreshed, {"ok", "canImport"}), "true");
  EXPECT_EQ(text_at(refreshed, {"ok", "canConnect"}), "true");
  const std::string refreshed_at = text_at(refreshed, {"ok", "refreshedAt"});
  EXPECT_EQ(refreshed_at.size(), 24u) << refreshed_at;
  EXPECT_TRUE(refreshed_at.ends_with("Z")) << refreshed_at;

  // The items are the fake's sources in id order, with their fields.
  const json::Value state = fake_state();
  const std::vector<std::string> expected = ids_of(state.find("sources"));
  ASSERT_EQ(expected.size(), 450u);
  EXPECT_EQ(ids_of(refreshed.find("ok")->find("items")), expected);
  const json::Value& first = refreshed.find("ok")->find("items")->as_array()[0];
  EXPECT_EQ(text_at(first, {"provider"}), "google");
  EXPECT_EQ(text_at(first, {"syncedAt"}), "2024-03-03T08:00:00Z");
  EXPECT_EQ(text_at(first, {"fieldStates", "syncedAt"}), "known");

  // Two reads of three pages each, in the order the refresh asks for.
  std::vector<std::string> served;
  for (const json::Value& page : state.find("served")->as_array()) {
    served.push_back(text_at(page, {"offset"}) + "/" + text_at(page, {"limit"}) + "/" + text_at(page, {"sortBy"}) +
                     "/" + text_at(page, {"sortDesc"}) + "/" + text_at(page, {"status"}));
  }
  const std::vector<std::string> pages{"0/200/id/false/200", "200/200/id/false/200", "400/200/id/false/200"};
  std::vector<std::string> twice = pages;
  twice.insert(twice.end(), pages.begin(), pages.end());
  EXPECT_EQ(served, twice);

  // The read answers the view the refresh answered.
  const json::Value read = run("local_review_sources");
  ASSERT_NE(read.find("ok"), nullptr) << json::write_canonical(read);
  EXPECT_EQ(json::write_canonical(*read.find("ok")), json::write_canonical(*refreshed.find("ok")));

  const json::Value again = run("refresh_review_sources_cache");
  EXPECT_EQ(text_at(again, {"ok", "revision"}), "2") << json::write_canonical(again);
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();

  for (const std::string suffix : {"", "-wal"}) {
    if (!std::filesystem::exists(account_database_path().string() + suffix)) continue;
    const std::string bytes = read_file(account_database_path().string() + suffix);
    for (const std::string_view value : {"trustpilot", "2024-03-03T08:00:00Z", "The access token has expired."}) {
      EXPECT_EQ(bytes.find(value), std::string::npos) << value << " in the database" << suffix;
    }
  }
}

TEST_F(ReviewSourcesEndToEnd, AFailedRefreshKeepsTheOlderCopy) {
  sign_in_and_bootstrap();
  const json::Value first = run("refresh_review_sources_cache");
  ASSERT_NE(first.find("ok"), nullptr) << json::write_canonical(first) << driver_->stderr_text();
  const std::string row = stored();
  ASSERT_TRUE(row.starts_with("1|0|")) << row;
  const std::string view = json::write_canonical(*first.find("ok"));

  struct Case {
    std::string control;
    std::string code;
  };
  const std::vector<Case> cases{
      // After the first read's three pages the platform gains a source: the
      // second read is sound on its own but differs from the first.
      {R"({"grow_after":3})", "sync_cancelled"},
      {R"({"total_change":{"page":2}})", "sync_invalid_server_response"},
      {R"({"short_page":{"page":3}})", "sync_invalid_server_response"},
      {R"({"fail_page":{"page":2,"status":500}})", "sync_server_error"},
      {R"({"foreign_source":true})", "sync_invalid_server_response"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    sources_control(R"({"reset":true})");
    sources_control(c.control);
    const json::Value refused = run("refresh_review_sources_cache");
    EXPECT_EQ(text_at(refused, {"error", "code"}), c.code) << json::write_canonical(refused);
    EXPECT_EQ(stored(), row);
    const json::Value read = run("local_review_sources");
    ASSERT_NE(read.find("ok"), nullptr) << json::write_canonical(read);
    EXPECT_EQ(json::write_canonical(*read.find("ok")), view);
  }
  EXPECT_EQ(text_at(fake_state(), {"count"}), "450");
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();
}

// The platform's 403 on a list page closes the cache: the snapshot goes and
// reads answer sync_forbidden until a refresh succeeds again.
TEST_F(ReviewSourcesEndToEnd, APlatformRefusalClosesTheCacheUntilTheNextRefresh) {
  sign_in_and_bootstrap();
  ASSERT_NE(run("refresh_review_sources_cache").find("ok"), nullptr);
  sources_control(R"({"fail_page":{"page":2,"status":403}})");
  const json::Value refused = run("refresh_review_sources_cache");
  EXPECT_EQ(text_at(refused, {"error", "code"}), "sync_forbidden") << json::write_canonical(refused);
  EXPECT_EQ(stored(), "0|1|-|-|-");
  const json::Value read = run("local_review_sources");
  EXPECT_EQ(text_at(read, {"error", "code"}), "sync_forbidden") << json::write_canonical(read);
  EXPECT_EQ(stored(), "0|1|-|-|-");

  const json::Value reopened = run("refresh_review_sources_cache");
  ASSERT_NE(reopened.find("ok"), nullptr) << json::write_canonical(reopened);
  EXPECT_EQ(text_at(reopened, {"ok", "complete"}), "true");
  const json::Value listed = run("local_review_sources");
  EXPECT_EQ(text_at(listed, {"ok", "revision"}), text_at(reopened, {"ok", "revision"}))
      << json::write_canonical(listed);
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();
}

// A check carries the revision the view showed and reaches the platform; a
// stale revision, or an import of a source synced less than 300 seconds
// ago, is refused before anything is sent.
TEST_F(ReviewSourcesEndToEnd, CheckAndImportGoThroughTheirPreflight) {
  sign_in_and_bootstrap();
  ASSERT_EQ(sync_shop(next_id_++), "succeeded");
  // 9001 is a Google source, 9005 a Facebook one; 9001 was synced moments ago.
  sources_control(R"({"synced_ago":{"id":9001,"seconds":20}})");
  const json::Value view = run("refresh_review_sources_cache");
  ASSERT_NE(view.find("ok"), nullptr) << json::write_canonical(view) << driver_->stderr_text();
  const std::string revision = text_at(view, {"ok", "revision"});
  ASSERT_EQ(revision, "1");

  const json::Value checked = execute_op("reviews.sources.check", "9001", revision);
  ASSERT_NE(checked.find("ok"), nullptr) << json::write_canonical(checked);
  EXPECT_EQ(text_at(checked, {"ok", "result", "provider"}), "google") << json::write_canonical(checked);
  EXPECT_EQ(text_at(checked, {"ok", "result", "sourceRevision"}), revision);
  EXPECT_EQ(text_at(checked, {"ok", "result", "returnedCount"}), "3");

  struct Refusal {
    std::string operation;
    std::string source;
    std::string revision;
    std::string code;
  };
  const std::vector<Refusal> refusals{
      {"reviews.sources.check", "9005", "2", "api_invalid_response"},  // stale revision
      {"reviews.sources.import", "9001", "1", "api_invalid_request"},  // synced 20 seconds ago
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.operation + " " + r.source + " " + r.revision);
    const json::Value refused = execute_op(r.operation, r.source, r.revision);
    EXPECT_EQ(refused.find("ok"), nullptr) << json::write_canonical(refused);
    EXPECT_EQ(text_at(refused, {"error", "code"}), r.code) << json::write_canonical(refused);
  }

  const json::Value imported = execute_op("reviews.sources.import", "9005", revision);
  ASSERT_NE(imported.find("ok"), nullptr) << json::write_canonical(imported);
  EXPECT_EQ(text_at(imported, {"ok", "result", "sourceId"}), "9005") << json::write_canonical(imported);

  // Only the first check and the last import reached the platform.
  const json::Value state = fake_state();
  std::vector<std::string> writes;
  for (const json::Value& w : state.find("writes")->as_array()) {
    writes.push_back(text_at(w, {"action"}) + " " + text_at(w, {"id"}));
  }
  EXPECT_EQ(writes, (std::vector<std::string>{"check 9001", "import 9005"}));

  // The import shows on the next refresh.
  const json::Value after = run("refresh_review_sources_cache");
  ASSERT_NE(after.find("ok"), nullptr) << json::write_canonical(after);
  for (const json::Value& item : after.find("ok")->find("items")->as_array()) {
    if (text_at(item, {"id"}) == "9005") {
      EXPECT_EQ(text_at(item, {"syncing"}), "true");
    }
  }
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();
}

}  // namespace
}  // namespace qv::test
