// The settings assets end to end: the built driver signs in against the fake
// platform, fetches pages of shop 101's verification files and its font
// catalogue, seals each page under its request and reads it back through
// the cache-only commands. The platform's 403 refuses the kind and removes
// its pages until a refresh succeeds; a page that fails its checks keeps
// the earlier one; a stored page that no longer opens is not answered.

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

class SettingsAssetsEndToEnd : public CatalogDriverTest {
 protected:
  json::Value run(std::string_view name, std::string_view request = kScope) {
    return command(next_id_++, name, request, std::chrono::seconds(60));
  }

  void assets_control(std::string_view body) {
    ASSERT_EQ(control("/__test/settings-assets", R"({"shop":"101",)" + std::string(body.substr(1))).status, 200)
        << body;
  }

  json::Value fake_state() {
    auto parsed = json::parse(control("/__test/settings-assets?shop=101").body);
    EXPECT_TRUE(parsed);
    return parsed ? std::move(*parsed) : json::Value();
  }

  std::size_t served() {
    const json::Value state = fake_state();
    const json::Value* list = state.find("served");
    return list != nullptr && list->is_array() ? list->as_array().size() : 0;
  }

  std::filesystem::path account_database_path() const {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data_home_.path())) {
      if (entry.path().filename() == storage::kAccountDatabaseFileName) return entry.path();
    }
    ADD_FAILURE() << "no account database";
    return {};
  }

  std::int64_t stored_pages(std::string_view kind) {
    auto db = storage::Database::open(account_database_path(), storage::OpenMode::ReadOnly);
    EXPECT_TRUE(db);
    if (!db) return -1;
    auto stmt = db->prepare("SELECT COUNT(*) FROM settings_assets_cache WHERE account_id = '42' AND shop_id = ? "
                            "AND kind = ?");
    EXPECT_TRUE(stmt);
    stmt->bind(1, std::string_view("101")).bind(2, kind);
    auto step = stmt->step();
    return step && *step == storage::StepResult::Row ? stmt->row().integer(0) : -1;
  }

  void write_database(std::string_view sql) {
    auto db = storage::Database::open(account_database_path(), storage::OpenMode::ReadWrite);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->set_busy_timeout(std::chrono::seconds(10)));
    ASSERT_TRUE(db->exec(sql));
  }

  static std::string code_of(const json::Value& answer) { return text_at(answer, {"error", "code"}); }

  // The answer without the call's id.
  static std::string ok_text(const json::Value& answer) {
    const json::Value* ok = answer.find("ok");
    return ok == nullptr ? "<no ok: " + json::write_canonical(answer) + ">" : json::write_canonical(*ok);
  }

  int next_id_ = 3;
};

TEST_F(SettingsAssetsEndToEnd, VerificationPagesAreFetchedSealedAndReadBack) {
  sign_in_and_bootstrap("backoffice:shop:write");
  assets_control(R"({"reset":true})");

  const json::Value never = run("local_verification_files_page");
  ASSERT_NE(never.find("ok"), nullptr) << json::write_canonical(never) << driver_->stderr_text();
  EXPECT_EQ(json::write_canonical(*never.find("ok")), R"({"accountId":"42","fetchedAt":null,"shopId":"101","value":null})");
  EXPECT_EQ(served(), 0u);

  const std::string abc = R"({"expectedAccountId":"42","shopId":" 101 ","limit":5,"offset":0,"search":"VERIFY"})";
  const json::Value refreshed = run("refresh_verification_files_page", abc);
  ASSERT_NE(refreshed.find("ok"), nullptr) << json::write_canonical(refreshed) << driver_->stderr_text();
  EXPECT_EQ(text_at(refreshed, {"ok", "accountId"}), "42");
  EXPECT_EQ(text_at(refreshed, {"ok", "shopId"}), "101");
  const std::string fetched_at = text_at(refreshed, {"ok", "fetchedAt"});
  EXPECT_EQ(fetched_at.size(), 24u) << fetched_at;
  EXPECT_TRUE(fetched_at.ends_with("Z")) << fetched_at;
  const json::Value* page = refreshed.find("ok")->find("value");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(text_at(*page, {"limit"}), "5");
  EXPECT_EQ(text_at(*page, {"offset"}), "0");
  EXPECT_EQ(text_at(*page, {"search"}), "VERIFY");
  // 45 files, every fifth named otherwise.
  EXPECT_EQ(text_at(*page, {"total"}), "36");
  ASSERT_EQ(page->find("items")->as_array().size(), 5u);
  // The first matching file (index 1): a text shop id, a domain, no
  // "approved" member.
  EXPECT_EQ(json::write_canonical(page->find("items")->as_array()[0]),
            R"({"createdAt":"2024-04-02 09:00:00","domain":"shop1.example.test","domainId":"701",)"
            R"("file":"verify-001.txt","folder":".well-known","id":"5003","shopId":"101",)"
            R"("updatedAt":"2024-05-02 09:00:00"})");
  // Index 3 has no domain.
  EXPECT_EQ(text_at(page->find("items")->as_array()[2], {"domain"}), "null");
  EXPECT_EQ(text_at(page->find("items")->as_array()[2], {"domainId"}), "null");

  // One request, under the trimmed shop, with the whole window.
  const json::Value state = fake_state();
  ASSERT_EQ(state.find("served")->as_array().size(), 1u);
  EXPECT_EQ(json::write_canonical(*state.find("served")->as_array()[0].find("query")),
            R"({"limit":"5","offset":"0","search":"VERIFY","sortBy":"id","sortDesc":"false"})");

  // The same request reads the stored page; another window reads nothing.
  const json::Value again = run("local_verification_files_page", abc);
  ASSERT_NE(again.find("ok"), nullptr) << json::write_canonical(again);
  EXPECT_EQ(ok_text(again), ok_text(refreshed));
  const json::Value other = run("local_verification_files_page",
                                R"({"expectedAccountId":"42","shopId":"101","limit":5,"offset":5,"search":"VERIFY"})");
  EXPECT_EQ(text_at(other, {"ok", "value"}), "null") << json::write_canonical(other);
  EXPECT_EQ(served(), 1u);
  EXPECT_EQ(stored_pages("verifications"), 1);

  // Requests out of bounds are refused before anything is sent.
  for (const std::string_view bad :
       {R"({"expectedAccountId":"42","shopId":"101","limit":0})", R"({"expectedAccountId":"42","shopId":"101","limit":201})",
        R"({"expectedAccountId":"42","shopId":"101","search":"a\tb"})"}) {
    EXPECT_EQ(code_of(run("refresh_verification_files_page", bad)), "sync_invalid_request") << bad;
  }
  EXPECT_EQ(served(), 1u);
}

TEST_F(SettingsAssetsEndToEnd, TheFontCatalogueHasOneRequest) {
  sign_in_and_bootstrap("backoffice:shop:write");
  assets_control(R"({"reset":true})");
  const json::Value refreshed = run("refresh_font_catalogue");
  ASSERT_NE(refreshed.find("ok"), nullptr) << json::write_canonical(refreshed) << driver_->stderr_text();
  const json::Value* catalogue = refreshed.find("ok")->find("value");
  ASSERT_NE(catalogue, nullptr);
  ASSERT_EQ(catalogue->find("fonts")->as_array().size(), 3u);
  EXPECT_EQ(json::write_canonical(*catalogue->find("quota")),
            R"({"canAdd":true,"limit":10485760,"maxFileSize":2097152,"remaining":10240000,"used":245760})");
  const json::Value& first = catalogue->find("fonts")->as_array()[0];
  EXPECT_EQ(text_at(first, {"family"}), "qv-font-housesans");
  EXPECT_EQ(text_at(first, {"shopId"}), "101");
  EXPECT_EQ(text_at(first, {"updatedAt"}), "null");
  EXPECT_EQ(json::write_canonical(first.find("faces")->as_array()[1]),
            R"({"sources":[{"format":"woff2","id":"9102","mimeType":"font/woff2",)"
            R"("originalName":"qv-font-housesans-700.woff2","size":29582,)"
            R"("url":"https://fonts.example.test/shops/101/fonts/880/9102.woff2"}],"style":"italic","weight":700})");

  const json::Value read = run("local_font_catalogue");
  EXPECT_EQ(ok_text(read), ok_text(refreshed));
  EXPECT_EQ(code_of(run("local_font_catalogue", R"({"expectedAccountId":"42","shopId":"101","limit":25})")),
            "sync_invalid_request");
  EXPECT_EQ(code_of(run("local_font_catalogue", R"({"expectedAccountId":"42","shopId":"101","search":"x"})")),
            "sync_invalid_request");
  EXPECT_EQ(served(), 1u);
  EXPECT_EQ(stored_pages("fonts"), 1);
}

TEST_F(SettingsAssetsEndToEnd, ARefusedRefreshRefusesTheKindUntilOneSucceeds) {
  sign_in_and_bootstrap("backoffice:shop:write");
  assets_control(R"({"reset":true})");
  ASSERT_NE(run("refresh_verification_files_page").find("ok"), nullptr);
  ASSERT_NE(run("refresh_font_catalogue").find("ok"), nullptr);

  assets_control(R"({"fail":{"kind":"verifications","status":403}})");
  EXPECT_EQ(code_of(run("refresh_verification_files_page")), "sync_forbidden");
  EXPECT_EQ(stored_pages("verifications"), 0);
  EXPECT_EQ(code_of(run("local_verification_files_page")), "sync_forbidden");
  // The other kind is untouched.
  EXPECT_NE(run("local_font_catalogue").find("ok"), nullptr);
  EXPECT_EQ(stored_pages("fonts"), 1);

  // Other failures keep what is stored and refuse nothing.
  assets_control(R"({"fail":{"kind":"fonts","status":503}})");
  EXPECT_EQ(code_of(run("refresh_font_catalogue")), "sync_server_error");
  EXPECT_NE(run("local_font_catalogue").find("ok"), nullptr);

  // A refresh is still sent while refused, and its success serves the kind
  // again.
  const json::Value back = run("refresh_verification_files_page");
  ASSERT_NE(back.find("ok"), nullptr) << json::write_canonical(back);
  EXPECT_NE(text_at(back, {"ok", "value"}), "null");
  EXPECT_NE(run("local_verification_files_page").find("ok"), nullptr);
}

TEST_F(SettingsAssetsEndToEnd, EachKindNeedsItsOwnScope) {
  // The read scopes only: fonts are served, verification files are not,
  // and nothing is asked of the platform for them.
  auth::AuthOriginOverrides origins{platform_->origin(), platform_->origin()};
  const auto config = auth::build_auth_config(auth::with_origin_overrides(auth::builtin_auth_settings(), origins));
  ASSERT_TRUE(config && config->configured);
  ASSERT_EQ(config->required_scope_text.find("backoffice:shop:write"), std::string::npos);
  ASSERT_EQ(control("/__test/account", R"({"scope":")" + config->required_scope_text + R"("})").status, 200);
  sign_in_and_bootstrap();
  assets_control(R"({"reset":true})");
  EXPECT_EQ(code_of(run("refresh_verification_files_page")), "sync_forbidden");
  EXPECT_EQ(code_of(run("local_verification_files_page")), "sync_forbidden");
  EXPECT_EQ(served(), 0u);
  EXPECT_NE(run("refresh_font_catalogue").find("ok"), nullptr);
}

TEST_F(SettingsAssetsEndToEnd, AnUnusablePageLeavesOrHidesTheStoredOne) {
  sign_in_and_bootstrap("backoffice:shop:write");
  assets_control(R"({"reset":true})");
  const json::Value first = run("refresh_verification_files_page");
  ASSERT_NE(first.find("ok"), nullptr) << json::write_canonical(first);

  // An item of another shop fails the whole page; the stored one stays.
  assets_control(R"({"foreign_item":true})");
  EXPECT_EQ(code_of(run("refresh_verification_files_page")), "sync_invalid_server_response");
  EXPECT_EQ(ok_text(run("local_verification_files_page")), ok_text(first));

  // A stored page that no longer opens is not answered, and stays.
  write_database("UPDATE settings_assets_cache SET payload_envelope = zeroblob(80)");
  EXPECT_EQ(code_of(run("local_verification_files_page")), "sync_not_configured");
  EXPECT_EQ(stored_pages("verifications"), 1);
}

}  // namespace
}  // namespace qv::test
