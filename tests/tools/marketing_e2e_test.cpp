// The affiliate and audience stream copies end to end: the built driver
// signs in against the fake platform, refuses to pull before the account
// has a payload key, syncs shop 101 once (which makes the key), then pulls
// 7,200 partners and 25,000 stream users through the fake's offset pages
// while the lists shift, and reads the sealed copies back. Every refused
// or malformed page, and a switch of account during the download, leaves
// the copies byte for byte as they were; nothing private is stored in the
// clear.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "catalog_fixture.h"
#include "core/json.h"
#include "storage/account_paths.h"
#include "storage/sqlite.h"

namespace qv::test {
namespace {

using namespace std::chrono_literals;

std::string manifest_entry(std::string_view name) {
  return R"({"name":")" + std::string(name) + R"(","response_key":")" + std::string(name) +
         R"(","scope":"backoffice:shop:read","permission_region":"shop","dependencies":[],)"
         R"("supports_deleted":false,"description":""})";
}

constexpr std::string_view kScope = R"({"expectedAccountId":"42","shopId":"101"})";

class MarketingEndToEnd : public CatalogDriverTest {
 protected:
  void SetUp() override {
    CatalogDriverTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(control("/__test/sync/data",
                      R"({"shop":"101","resources":[)" + manifest_entry("resources") + "," + manifest_entry("shop") +
                          R"(],"records":{"shop":[{"id":101,"name":"North","title":"North","updated_at":"2026-01-01T00:00:00Z"}]}})")
                  .status,
              200);
    sign_in_and_bootstrap("backoffice:shop:write backoffice:customer:write");
  }

  void sync_and_take_token() {
    ASSERT_NE(sync_shop(next_id_++), "<none>");
    // The fake's controls sit under /shops/ and want a token it issued: the
    // one the sync run used.
    const auto requests = json::parse(control("/__test/sync/requests").body);
    ASSERT_TRUE(requests && requests->find("requests") && !requests->find("requests")->as_array().empty());
    authorization_ = text_at(requests->find("requests")->as_array()[0], {"authorization"});
    ASSERT_TRUE(authorization_.starts_with("Bearer ")) << authorization_;
  }

  http::Response marketing_control(std::string body) {
    http::Request request;
    request.method = http::Method::Post;
    request.url = platform_->url("/shops/101/__marketing-test");
    request.body = std::move(body);
    request.headers.add("Content-Type", "application/json");
    request.headers.add("Authorization", authorization_);
    auto response = client_->send(request);
    EXPECT_TRUE(response) << response.error().message;
    return response ? std::move(*response) : http::Response{};
  }

  // A refresh downloads up to a hundred pages, which takes a while in a
  // sanitized build on a busy machine.
  json::Value run(std::string_view name, std::string_view request = kScope) {
    return command(next_id_++, name, request, std::chrono::seconds(120));
  }

  // The requests the fake received for `path`, as their offsets.
  std::vector<std::string> offsets_of(std::string_view path) {
    std::vector<std::string> out;
    const auto calls = json::parse(control("/__test/calls").body);
    if (!calls || calls->find("requests") == nullptr) return {"<no calls>"};
    for (const json::Value& call : calls->find("requests")->as_array()) {
      if (text_at(call, {"path"}) != path) continue;
      const std::string query = text_at(call, {"query"});
      const auto at = query.find("offset=");
      out.push_back(at == std::string::npos ? "<none>" : query.substr(at + 7, query.find('&', at) - at - 7));
    }
    return out;
  }

  std::filesystem::path account_database_path() const {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data_home_.path())) {
      if (entry.path().filename() == storage::kAccountDatabaseFileName) return entry.path();
    }
    ADD_FAILURE() << "no account database";
    return {};
  }

  // Every stored column of both copies and their state rows.
  std::string both_copies() {
    auto db = storage::Database::open(account_database_path(), storage::OpenMode::ReadOnly);
    EXPECT_TRUE(db);
    if (!db) return "<no database>";
    std::string out;
    for (const std::string_view sql :
         {"SELECT ifnull(group_concat(r, ';'), '') FROM (SELECT id || '|' || hex(payload_envelope) || '|' ||"
          " payload_key_version || '|' || ifnull(remote_updated_at, '-') || '|' || cached_at AS r"
          " FROM affiliate_cache_records ORDER BY id)",
          "SELECT ifnull(group_concat(r, ';'), '') FROM (SELECT kind || '|' || id || '|' ||"
          " hex(payload_envelope) || '|' || payload_key_version || '|' || ifnull(remote_updated_at, '-') || '|' ||"
          " cached_at AS r FROM stream_cache_records ORDER BY kind, id)",
          "SELECT ifnull((SELECT refreshed_at || '|' || total FROM affiliate_cache_state), 'never') || '#' ||"
          " ifnull((SELECT refreshed_at || '|' || total FROM stream_cache_state), 'never')"}) {
      auto stmt = db->prepare(sql);
      EXPECT_TRUE(stmt);
      if (!stmt) return "<bad query>";
      auto step = stmt->step();
      if (step && *step == storage::StepResult::Row) out += std::string(stmt->row().text(0)) + "\n";
    }
    return out;
  }

  int next_id_ = 3;
  std::string authorization_;
};

TEST_F(MarketingEndToEnd, WithoutAPayloadKeyNothingIsSentAndNoKeyIsMade) {
  for (const std::string_view name : {"refresh_affiliate_cache", "refresh_stream_cache", "refresh_affiliate_cache"}) {
    const json::Value refused = run(name);
    EXPECT_EQ(text_at(refused, {"error", "code"}), "sync_not_configured") << json::write_canonical(refused);
  }
  EXPECT_TRUE(offsets_of("/shops/101/affiliates").empty());
  EXPECT_TRUE(offsets_of("/shops/101/stream-users").empty());
  EXPECT_TRUE(offsets_of("/shops/101/streams").empty());
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();
}

TEST_F(MarketingEndToEnd, SevenThousandPartnersOnAShiftingList) {
  sync_and_take_token();
  const json::Value never = run("local_affiliates");
  EXPECT_EQ(text_at(never, {"ok", "refreshedAt"}), "null") << json::write_canonical(never);

  ASSERT_EQ(marketing_control(R"({"reset":true,"affiliates":7200,)"
                              R"("shift_after_page":{"list":"affiliates","page":3}})")
                .status,
            200);
  const json::Value refreshed = run("refresh_affiliate_cache");
  ASSERT_NE(refreshed.find("ok"), nullptr) << json::write_canonical(refreshed) << driver_->stderr_text();
  // The newcomer made the list 7,201 long after page 3 was served; the
  // first usable total (page 1's) stays.
  EXPECT_EQ(text_at(refreshed, {"ok", "total"}), "7200");
  std::vector<std::string> expected;
  for (int i = 0; i < 50; ++i) expected.push_back(std::to_string(i * 100));
  EXPECT_EQ(offsets_of("/shops/101/affiliates"), expected);

  // 5,000 rows were served, one of them twice: kept once.
  const json::Value first = run("local_affiliates", R"({"expectedAccountId":"42","shopId":"101","limit":200})");
  ASSERT_NE(first.find("ok"), nullptr) << json::write_canonical(first);
  EXPECT_EQ(text_at(first, {"ok", "total"}), "4999");
  EXPECT_EQ(text_at(first, {"ok", "unopened"}), "0");
  EXPECT_EQ(text_at(first, {"ok", "refreshedAt"}), text_at(refreshed, {"ok", "refreshedAt"}));
  const json::Value& newest = first.find("ok")->find("items")->as_array()[0];
  EXPECT_EQ(text_at(newest, {"id"}), "51000");
  // A number read as text reaches the page as the text the platform wrote.
  EXPECT_EQ(text_at(newest, {"fix"}), "12.5");
  EXPECT_TRUE(newest.find("fix")->is_string());
  EXPECT_EQ(text_at(newest, {"email"}), "partner0@affiliates.example");
  EXPECT_EQ(text_at(newest, {"user", "name"}), "Ada Lindqvist");

  std::set<std::string> seen;
  for (int offset = 0; offset < 5000; offset += 200) {
    const json::Value page = run("local_affiliates", R"({"expectedAccountId":"42","shopId":"101","limit":200,)"
                                                     R"("offset":)" + std::to_string(offset) + "}");
    ASSERT_NE(page.find("ok"), nullptr) << json::write_canonical(page);
    for (const json::Value& item : page.find("ok")->find("items")->as_array()) {
      EXPECT_TRUE(seen.insert(text_at(item, {"id"})).second) << text_at(item, {"id"});
    }
  }
  EXPECT_EQ(seen.size(), 4999u);
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();

  // The partners' private members exist only inside the envelopes.
  for (const std::string suffix : {"", "-wal"}) {
    if (!std::filesystem::exists(account_database_path().string() + suffix)) continue;
    const std::string bytes = read_file(account_database_path().string() + suffix);
    for (const std::string_view value : {"partner0@affiliates.example", "NO93 8601 1117", "Harbour Street"}) {
      EXPECT_EQ(bytes.find(value), std::string::npos) << value << " in the database" << suffix;
    }
  }
}

TEST_F(MarketingEndToEnd, TwentyFiveThousandUsersAndTheirSources) {
  sync_and_take_token();
  ASSERT_EQ(marketing_control(R"({"reset":true,"stream_users":25000,"streams":4,)"
                              R"("shift_after_page":{"list":"stream_users","page":7}})")
                .status,
            200);
  const json::Value refreshed = run("refresh_stream_cache");
  ASSERT_NE(refreshed.find("ok"), nullptr) << json::write_canonical(refreshed) << driver_->stderr_text();
  EXPECT_EQ(text_at(refreshed, {"ok", "total"}), "25000");
  EXPECT_EQ(offsets_of("/shops/101/stream-users").size(), 100u);
  EXPECT_EQ(offsets_of("/shops/101/streams"), (std::vector<std::string>{"0"}));

  const json::Value audience =
      run("local_stream_audience", R"({"expectedAccountId":"42","shopId":"101","sortBy":"id","sortDesc":false,)"
                                   R"("limit":3})");
  ASSERT_NE(audience.find("ok"), nullptr) << json::write_canonical(audience);
  // 20,000 users served, one twice.
  EXPECT_EQ(text_at(audience, {"ok", "cachedTotal"}), "19999");
  EXPECT_EQ(text_at(audience, {"ok", "total"}), "19999");
  EXPECT_EQ(text_at(audience, {"ok", "unopened"}), "0");
  ASSERT_EQ(audience.find("ok")->find("sources")->as_array().size(), 4u);
  EXPECT_EQ(text_at(audience.find("ok")->find("sources")->as_array()[0], {"access_key"}),
            "stream-secret-101-0000");
  const json::Value& lowest = audience.find("ok")->find("items")->as_array()[0];
  // The newcomer arrived at the top after page 7 and was never served.
  EXPECT_EQ(text_at(lowest, {"id"}), "880000");

  const json::Value searched =
      run("local_stream_audience", R"({"expectedAccountId":"42","shopId":"101","search":"  PERSON1234@ ",)"
                                   R"("sortBy":"name"})");
  ASSERT_NE(searched.find("ok"), nullptr) << json::write_canonical(searched);
  EXPECT_EQ(text_at(searched, {"ok", "total"}), "1");
  EXPECT_EQ(text_at(searched.find("ok")->find("items")->as_array()[0], {"uid"}), "uid-1234");
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();

  // Nothing private in the clear: names, e-mails and access keys exist only
  // inside the envelopes.
  for (const std::string suffix : {"", "-wal"}) {
    if (!std::filesystem::exists(account_database_path().string() + suffix)) continue;
    const std::string bytes = read_file(account_database_path().string() + suffix);
    for (const std::string_view value : {"person1234@audience.example", "stream-secret-101", "uid-1234"}) {
      EXPECT_EQ(bytes.find(value), std::string::npos) << value << " in the database" << suffix;
    }
  }
}

TEST_F(MarketingEndToEnd, RefusedAndMalformedPagesKeepBothCopies) {
  sync_and_take_token();
  ASSERT_EQ(marketing_control(R"({"reset":true,"affiliates":250,"stream_users":450})").status, 200);
  ASSERT_NE(run("refresh_affiliate_cache").find("ok"), nullptr);
  ASSERT_NE(run("refresh_stream_cache").find("ok"), nullptr);
  const std::string before = both_copies();
  ASSERT_NE(before.find("|250#"), std::string::npos) << before;

  struct Case {
    std::string control;
    std::string command;
    std::string code;
  };
  const std::vector<Case> cases{
      {R"({"fail_page":{"list":"affiliates","page":2,"status":403}})", "refresh_affiliate_cache", "sync_forbidden"},
      {R"({"fail_page":{"list":"stream_users","page":2,"status":403}})", "refresh_stream_cache", "sync_forbidden"},
      {R"({"fail_page":{"list":"streams","page":1,"status":403}})", "refresh_stream_cache", "sync_forbidden"},
      {R"({"malformed_page":{"list":"affiliates","page":2,"answer":[]}})", "refresh_affiliate_cache",
       "sync_invalid_server_response"},
      {R"({"malformed_page":{"list":"affiliates","page":1,"answer":{"error":true,"message":"later"}}})",
       "refresh_affiliate_cache", "sync_invalid_server_response"},
      {R"({"malformed_page":{"list":"affiliates","page":1,"answer":{"affiliates":"none","total":3}}})",
       "refresh_affiliate_cache", "sync_invalid_server_response"},
      {R"({"malformed_page":{"list":"stream_users","page":3,"answer":{"success":true}}})", "refresh_stream_cache",
       "sync_invalid_server_response"},
      {R"({"malformed_page":{"list":"stream_users","page":1,"answer":"busy"}})", "refresh_stream_cache",
       "sync_invalid_server_response"},
      {R"({"malformed_page":{"list":"streams","page":1,"answer":{"streams":{}}}})", "refresh_stream_cache",
       "sync_invalid_server_response"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    ASSERT_EQ(marketing_control(c.control).status, 200);
    const json::Value refused = run(c.command);
    EXPECT_EQ(text_at(refused, {"error", "code"}), c.code) << json::write_canonical(refused);
    EXPECT_EQ(both_copies(), before);
  }
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();
}

// Another account signs in while page 2 is slow to come: the refresh names
// account 42 on every call, so the next page is refused, and nothing is
// written.
TEST_F(MarketingEndToEnd, ASwitchDuringTheDownloadWritesNothing) {
  sync_and_take_token();
  ASSERT_EQ(marketing_control(R"({"reset":true,"affiliates":300})").status, 200);
  ASSERT_NE(run("refresh_affiliate_cache").find("ok"), nullptr);
  const std::string before = both_copies();

  ASSERT_EQ(marketing_control(R"({"affiliates":320,"slow_page":{"list":"affiliates","page":2,"seconds":4}})").status,
            200);
  ASSERT_EQ(control("/__test/account", R"({"user":{"id":77,"name":"Second Merchant",)"
                                       R"("email":"second@example.test","premium":false,"email_verified":true}})")
                .status,
            200);
  const int refresh_id = next_id_++;
  driver_->call(refresh_id, "refresh_affiliate_cache", std::string(R"({"request":)") + std::string(kScope) + "}");
  // Page 1 is served at once; sign the second account in while page 2 waits.
  std::this_thread::sleep_for(500ms);
  begin(next_id_++);
  const auto second = driver_->wait_for(
      [](const json::Value& line) {
        return text_at(line, {"event"}) == "quorvane-auth-flow" &&
               text_at(line, {"payload", "session", "user", "id"}) == "77";
      },
      30s);
  ASSERT_TRUE(second) << driver_->stdout_text() << driver_->stderr_text();
  const auto answer = driver_->answer(refresh_id);
  ASSERT_TRUE(answer) << driver_->stderr_text();
  // The API client refuses the next page: the account it names is no
  // longer the active one.
  EXPECT_EQ(text_at(*answer, {"error", "code"}), "not_authenticated") << json::write_canonical(*answer);
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();
  EXPECT_EQ(both_copies(), before);
}

}  // namespace
}  // namespace qv::test
