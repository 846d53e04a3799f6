// The platform API command end to end for operations that must pass a local
// cache before anything is sent: the built driver signs in against the fake
// platform and runs api_execute with the guards the application really
// installs. While a cache a guard reads does not exist in this build, or
// holds nothing the change could be checked against, the guard has to
// refuse; one that quietly answered success would let a change reach the
// platform unchecked, and the fake's call log would show it.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "auth/auth_config.h"
#include "core/json.h"
#include "signin_fixture.h"

namespace qv::test {
namespace {

class ApiGuardEndToEnd : public SignInEndToEnd {
 protected:
  // Signs account 42 in with every scope the cases need, so that only the
  // local guard stands between a request and the platform, and loads the
  // workspace of shop 101.
  void sign_in_with_shop() {
    sign_in_and_bootstrap(
        "backoffice:customer:write backoffice:staff:write backoffice:reviews:write"
        " backoffice:support-tickets backoffice:page:write");
  }

  // The catalogued calls the fake received, in order.
  json::Array calls() const {
    auto parsed = json::parse(control("/__test/calls").body);
    const json::Value* list = parsed ? parsed->find("requests") : nullptr;
    EXPECT_TRUE(list && list->is_array());
    return list && list->is_array() ? list->as_array() : json::Array();
  }
};

TEST_F(ApiGuardEndToEnd, OperationsBehindAMissingLocalCacheAreRefusedAndNothingIsSent) {
  sign_in_with_shop();
  // Each request is well formed, for the signed-in account, with its scope
  // granted: the local guard is the only thing that can refuse it.
  // Guards not built refuse as an internal fault; the staff and review
  // sources guards refuse a change against a copy that was never pulled (its
  // revision cannot match) as a stale page.
  constexpr std::string_view kNotBuilt = "api_internal_error";
  constexpr std::string_view kStale = "api_invalid_response";
  const struct {
    std::string_view cache;
    std::string_view request;
    std::string_view code;
    std::string_view message;
  } cases[] = {
      {"customer profiles",
       R"({"operation":"customers.profile.update","expectedAccountId":"42",)"
       R"("params":{"shop_id":"101","customer_id":"9"},"body":{"name":"Ada Lovelace"}})",
       kNotBuilt, "The change could not be completed."},
      {"staff",
       R"({"operation":"staff.management.remove","expectedAccountId":"42",)"
       R"("params":{"shop_id":"101","cache_revision":"3","permission_id":"12"}})",
       kStale, "Quorvane returned something this version cannot read."},
      {"review sources",
       R"({"operation":"reviews.sources.import","expectedAccountId":"42",)"
       R"("params":{"shop_id":"101","source_id":"5","cache_revision":"3"}})",
       kStale, "Quorvane returned something this version cannot read."},
  };
  int id = 3;
  for (const auto& c : cases) {
    const json::Value answer = execute(id++, c.request);
    EXPECT_EQ(answer.find("ok"), nullptr) << c.cache << ": " << json::write_canonical(answer);
    EXPECT_EQ(text_at(answer, {"error", "code"}), c.code) << c.cache << ": " << json::write_canonical(answer);
    EXPECT_EQ(text_at(answer, {"error", "message"}), c.message) << c.cache;
  }
  EXPECT_EQ(counter("/api/call"), 0);
  EXPECT_TRUE(calls().empty());

  // The same session does reach the platform with an operation that has no
  // local guard, so the empty log above is the guards' doing.
  ASSERT_EQ(control("/__test/next-reply",
                    R"({"route":"/api/call","status":200,"body":)" +
                        json::write_canonical(json::Value(std::string(
                            R"({"page":{"id":5,"title":"Summer","link":"summer-sale","published":true,)"
                            R"("updated_at":"2026-06-01T08:00:00Z"}})"))) +
                        "}")
                .status,
            200);
  const json::Value saved =
      execute(id++, R"({"operation":"page.update","expectedAccountId":"42","params":{"shop_id":"101","page_id":"5"},)"
                    R"("body":{"name":"summer-sale","description":"Our summer range","color":"#7A5BD0"}})");
  ASSERT_NE(saved.find("ok"), nullptr) << json::write_canonical(saved);
  const json::Array sent = calls();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(text_at(sent[0], {"method"}), "PUT");
  EXPECT_EQ(text_at(sent[0], {"path"}), "/shops/101/pages/5");
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();
}

}  // namespace
}  // namespace qv::test
