// The Velmora order copy end to end: the built driver signs in against the
// fake platform, syncs shop 101 once (which makes the account's payload
// key), pulls the shop's Velmora orders through the fake's list route while
// a new order shifts the list between pages, and pages through the sealed
// copy. A refused page leaves the copy as it was.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_fixture.h"
#include "core/json.h"

namespace qv::test {
namespace {

std::string manifest_entry(std::string_view name) {
  return R"({"name":")" + std::string(name) + R"(","response_key":")" + std::string(name) +
         R"(","scope":"backoffice:shop:read","permission_region":"shop","dependencies":[],)"
         R"("supports_deleted":false,"description":""})";
}

constexpr std::string_view kScope = R"({"expectedAccountId":"42","shopId":"101"})";
constexpr std::string_view kListPath = "/shops/101/process-center/baskets-VELMORA";

class VelmoraEndToEnd : public CatalogDriverTest {
 protected:
  void SetUp() override {
    CatalogDriverTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(control("/__test/sync/data",
                      R"({"shop":"101","resources":[)" + manifest_entry("resources") + "," + manifest_entry("shop") +
                          R"(],"records":{"shop":[{"id":101,"name":"North","title":"North","updated_at":"2026-01-01T00:00:00Z"}]}})")
                  .status,
              200);
    sign_in_and_bootstrap();
    ASSERT_NE(sync_shop(next_id_++), "<none>");
    // The fake's Velmora controls sit under /shops/ and want a token it
    // issued: the one the sync run used.
    const auto requests = json::parse(control("/__test/sync/requests").body);
    ASSERT_TRUE(requests && requests->find("requests") && !requests->find("requests")->as_array().empty());
    authorization_ = text_at(requests->find("requests")->as_array()[0], {"authorization"});
    ASSERT_TRUE(authorization_.starts_with("Bearer ")) << authorization_;
  }

  http::Response velmora_control(std::string body) {
    http::Request request;
    request.method = http::Method::Post;
    request.url = platform_->url("/shops/101/__velmora-test");
    request.body = std::move(body);
    request.headers.add("Content-Type", "application/json");
    request.headers.add("Authorization", authorization_);
    auto response = client_->send(request);
    EXPECT_TRUE(response) << response.error().message;
    return response ? std::move(*response) : http::Response{};
  }

  json::Value page(int limit, int offset) {
    return command(next_id_++, "local_velmora_orders",
                   R"({"expectedAccountId":"42","shopId":"101","limit":)" + std::to_string(limit) +
                       R"(,"offset":)" + std::to_string(offset) + "}");
  }

  // The offsets of the list requests the fake received, in order.
  std::vector<std::string> list_offsets() {
    std::vector<std::string> out;
    const auto calls = json::parse(control("/__test/calls").body);
    if (!calls || calls->find("requests") == nullptr) return {"<no calls>"};
    for (const json::Value& call : calls->find("requests")->as_array()) {
      if (text_at(call, {"path"}) != kListPath) continue;
      const std::string query = text_at(call, {"query"});
      const auto at = query.find("offset=");
      out.push_back(at == std::string::npos ? "<none>" : query.substr(at + 7, query.find('&', at) - at - 7));
    }
    return out;
  }

  int next_id_ = 3;
  std::string authorization_;
};

TEST_F(VelmoraEndToEnd, AShiftingListIsKeptOnceAndARefusedPageKeepsTheCopy) {
  const json::Value before = command(next_id_++, "local_velmora_orders", kScope);
  EXPECT_EQ(text_at(before, {"ok", "total"}), "0") << json::write_canonical(before);
  EXPECT_EQ(text_at(before, {"ok", "refreshedAt"}), "null");

  // A new order arrives at the top once page 1 is served: page 2 then
  // starts with the last order of page 1.
  ASSERT_EQ(velmora_control(R"({"reset":true,"shift_after_page":1})").status, 200);
  const json::Value refreshed = command(next_id_++, "refresh_velmora_cache", kScope);
  ASSERT_NE(refreshed.find("ok"), nullptr) << json::write_canonical(refreshed) << driver_->stderr_text();
  EXPECT_EQ(text_at(refreshed, {"ok", "total"}), "120");
  EXPECT_EQ(list_offsets(), (std::vector<std::string>{"0", "50", "100"}));

  // Three pages of the copy: every row once, the deleted orders counted in
  // the total but not shown, nothing unopened.
  std::set<std::string> seen;
  std::size_t shown = 0;
  std::string first_page;
  for (int offset = 0; offset < 150; offset += 50) {
    const json::Value answer = page(50, offset);
    ASSERT_NE(answer.find("ok"), nullptr) << json::write_canonical(answer);
    if (offset == 0) first_page = json::write_canonical(*answer.find("ok"));
    EXPECT_EQ(text_at(answer, {"ok", "total"}), "120");
    EXPECT_EQ(text_at(answer, {"ok", "unopened"}), "0");
    EXPECT_EQ(text_at(answer, {"ok", "refreshedAt"}), text_at(refreshed, {"ok", "refreshedAt"}));
    for (const json::Value& order : answer.find("ok")->find("items")->as_array()) {
      EXPECT_TRUE(seen.insert(text_at(order, {"id"})).second) << text_at(order, {"id"});
      EXPECT_NE(text_at(order, {"status"}), "Open");
      ++shown;
    }
  }
  EXPECT_EQ(shown, 114u);

  // The newest order as the page shows it: texts as sent, structured
  // members whole.
  const json::Value newest = page(1, 0);
  const json::Value& order = newest.find("ok")->find("items")->as_array()[0];
  EXPECT_EQ(text_at(order, {"label"}), "INV-07425");
  EXPECT_EQ(text_at(order, {"status"}), "Payed");
  EXPECT_EQ(text_at(order, {"price"}), "167.50");
  EXPECT_EQ(text_at(order, {"delivery"}), "true");
  EXPECT_EQ(text_at(order, {"receiver_info", "city"}), "Oslo");
  EXPECT_EQ(text_at(order, {"buyer", "name"}), "Farid Haddad");
  ASSERT_TRUE(order.find("items") && order.find("items")->is_array());
  EXPECT_EQ(order.find("items")->as_array().size(), 3u);

  // The second page refused: the copy and its time stay.
  ASSERT_EQ(velmora_control(R"({"fail_page":2,"fail_status":403})").status, 200);
  const json::Value refused = command(next_id_++, "refresh_velmora_cache", kScope);
  EXPECT_EQ(text_at(refused, {"error", "code"}), "sync_forbidden") << json::write_canonical(refused);
  const json::Value kept = page(50, 0);
  ASSERT_NE(kept.find("ok"), nullptr) << json::write_canonical(kept);
  EXPECT_TRUE(json::write_canonical(*kept.find("ok")) == first_page) << "the copy changed";

  // The next refresh sees the order that arrived meanwhile.
  const json::Value again = command(next_id_++, "refresh_velmora_cache", kScope);
  EXPECT_EQ(text_at(again, {"ok", "total"}), "121") << json::write_canonical(again);
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();
}

}  // namespace
}  // namespace qv::test
